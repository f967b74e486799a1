start_time 0
end_time 1
step 0.5
node_count 2
origin_node_count 2
 0 1
link_count 1
0 1

frame 0
1 1 0 0 0 0 0
0 0 0 0 0 0 0

frame 0.5
0 0 0

start_time 0
end_time 1
step 0.5
node_count 2
origin_node_count 1 5
link_count 1
0 9

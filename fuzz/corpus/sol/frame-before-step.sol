node_count 2
frame 0
0 0 0 0 0 0 0
1 1 0 0 0 0 0

end_time 1
step 0
node_count 1
frame 0
0 inf nan 0 0 0 0
frame x

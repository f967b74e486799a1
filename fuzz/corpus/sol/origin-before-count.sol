origin_node_count 2 0 1
node_count 2

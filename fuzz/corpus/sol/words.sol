colour blue
end_time one
step 0.1

// command_line.cpp: (being written)

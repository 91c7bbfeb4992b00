// options.cpp: (being written)

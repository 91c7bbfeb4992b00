// catalog.cpp: (being written)

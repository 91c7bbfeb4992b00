// library_hooks.cpp: (being written)

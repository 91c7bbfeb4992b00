// adapter_list.cpp: (being written)

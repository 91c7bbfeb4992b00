// config_exports.cpp: (being written)

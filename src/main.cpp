#include "app/main_entry.h"

int main(int argc, char** argv) { return tav::MainEntry(argc, argv); }

// Linked with one layer in whole (see CMakeLists.txt); never run.
int main() { return 0; }

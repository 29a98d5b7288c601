// The cost of a process that does nothing: the yardstick for start-up.
int main() { return 0; }

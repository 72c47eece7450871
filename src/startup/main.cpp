// The program entry of Setup.
int main() { return 0; }

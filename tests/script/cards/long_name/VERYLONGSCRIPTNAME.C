// Too long a name
int main(void) { return 0; }

// Short name
int main(void) { return 0; }

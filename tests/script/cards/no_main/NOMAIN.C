// No main here
int helper(void) { return 1; }

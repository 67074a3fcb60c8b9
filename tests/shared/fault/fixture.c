/* Code with debug information for the line look-ups: first is at .text+0. */
int fixture_first(int a, int b)
{
    return a / b;
}

int fixture_second(int a)
{
    return fixture_first(a, 0) + 1;
}

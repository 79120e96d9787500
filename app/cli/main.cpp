// main.cpp -- larkot-cli: the command line over the package operations.
int main()
{
    return 0;
}

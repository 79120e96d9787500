// main.cpp -- larkot: wires the Qt user interface to the program start.
int main()
{
    return 0;
}

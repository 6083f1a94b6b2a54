// The page's entry: the command line the page made, then the program, on
// the page's machine.
int run_web_machine(int argc, char** argv);

int main(int argc, char** argv) { return run_web_machine(argc, argv); }

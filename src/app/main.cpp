#include <iostream>

int main(int argc, char** argv) {
    std::cout << "Movie Trovex " << TROVEX_VERSION << std::endl;
    return 0;
}

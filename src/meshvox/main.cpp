#include <cstdio>

#include "meshvox/Converter.h"

int main(int argc, char** argv)
{
    return Converter(stdout).Run(argc, argv);
}

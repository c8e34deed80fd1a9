#include "shell/ShellNeighbours.h"

namespace pelmora {

// Each subsystem that provides a neighbour adds its factory here.
ShellNeighbours programNeighbours()
{
    ShellNeighbours neighbours;
    return neighbours;
}

} // namespace pelmora

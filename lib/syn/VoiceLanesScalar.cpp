// The lanes' kernel one lane at a time, in portable C++: what compilers without
// vector extensions run as their baseline, compiled everywhere so that it is
// checked against the vector kernels on every build.
#define QIR_VOICE_LANES_SCALAR 1
#define QIR_VOICE_LANES_RENDER renderScalar
#include "lib/syn/VoiceLanesKernel.h"

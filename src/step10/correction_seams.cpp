#include "step10/correction_seams.hpp"

#include "step10/page_decode_seams.hpp"

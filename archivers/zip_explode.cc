/*
 * Answers every make_explode call by throwing; explode_readings gives one for any packing.
 */
#include "zip_decoder.h"
namespace zip {
std::unique_ptr<decoder> make_explode(packed_source&, const packing&) { throw damaged("todo"); }
unsigned explode_readings(const packing&) { return 1; }
}

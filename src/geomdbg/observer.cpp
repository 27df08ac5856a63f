/*
 * Keeps one process-wide observer pointer, returned by reference so callers can assign it.
 */
#include "geomdbg/observer.hpp"

namespace kyv::geomdbg {

Observer*& observer_slot() {
  static Observer* slot = nullptr;
  return slot;
}

}  // namespace kyv::geomdbg

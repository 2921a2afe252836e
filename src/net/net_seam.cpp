/*
 * Holds the current seam in one unowned atomic pointer; release and acquire publish its state.
 */
#include "net/net_seam.h"

#include <atomic>

namespace gs {

namespace {
std::atomic<NetSeam*> g_seam{nullptr};
}  // namespace

NetSeam* NetSeam::Current() { return g_seam.load(std::memory_order_acquire); }
void NetSeam::Set(NetSeam* seam) { g_seam.store(seam, std::memory_order_release); }

}  // namespace gs

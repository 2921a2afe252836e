/*
 * Joins the file and the reason into one message and keeps the file.
 */
#include "platform/bundle/bundle_error.h"

namespace gs {

BundleError::BundleError(const std::string& file, const std::string& what)
    : std::runtime_error(file + ": " + what), m_file(file) {}

}  // namespace gs

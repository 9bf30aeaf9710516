#pragma once

#include <string>

namespace ovra::server {

// A small PNG: the demo company's logo, an orange disc with a white ring.
std::string demoLogoPng(int size = 96);

} // namespace ovra::server

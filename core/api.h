#pragma once

// The tensor API is exported from the extension module under its own names,
// while the binding code keeps the module's default hidden visibility.
#define TESMO_API __attribute__((visibility("default")))

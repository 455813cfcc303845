// Everything a program needs to call the ORVPAIns component in-process: creating its
// classes by program id (and their registration), the object context a component host
// opens around each call, the values of a call, its errors, and the Dictionary and
// Recordset its results come in. Build with the flags of `pkg-config --cflags orvpains` or
// the CMake target OrvpaIns::OrvpaIns (C++20); examples/import shows a whole program.
#pragma once

#include "platform/data/ado.h"
#include "platform/foundation/dictionary.h"
#include "platform/runtime/class_registry.h"
#include "platform/runtime/dispatch.h"
#include "platform/runtime/error.h"
#include "platform/runtime/registration_store.h"
#include "platform/runtime/variant.h"
#include "platform/services/object_context.h"

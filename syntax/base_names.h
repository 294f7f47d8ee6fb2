// The base layer's names that the syntax layer uses as its own. base/ knows
// nothing of the layers above it; syntax/ writes Vec and Str unqualified,
// as a front end's libraries write the support library's core types.
#pragma once

#include "base/failure.h"
#include "base/move.h"
#include "base/opt.h"
#include "base/place.h"
#include "base/slice.h"
#include "base/str.h"
#include "base/vec.h"

namespace syntax {

using base::allocate;
using base::allocate_array;
using base::deallocate;
using base::decimal;
using base::exchange;
using base::Failure;
using base::FailureScope;
using base::forward;
using base::HeapOpt;
using base::InternalError;
using base::move;
using base::Opt;
using base::Place;
using base::record_internal_error;
using base::record_out_of_memory;
using base::Slice;
using base::Str;
using base::String;
using base::swap;
using base::Vec;

}  // namespace syntax

// The derive's entry: tokens of a type definition in, tokens to add after it out.
#pragma once

#include "base/int_types.h"
#include "syntax/token.h"

namespace mishapkit {

// Parses the definition; a parse failure gives its compile error alone,
// anything else goes through `derive`. Internal errors and running out of
// memory are recorded in the thread's Failure (base/failure.h).
syntax::TokenStream derive_error(syntax::TokenStream input);

}  // namespace mishapkit

// The C entry the Rust shim calls (src/lib.rs), in the byte format of
// src/bridge.h. Returns 0 with the output records, 1 with an internal error's
// message (UTF-8), or 2 (out of memory) with no output. Any output is freed
// with mishapkit_free. Nothing is ever thrown out of it.
extern "C" int mishapkit_derive_error(const uint8_t* input, size_t input_len, uint8_t** output,
                                      size_t* output_len);
extern "C" void mishapkit_free(uint8_t* buffer, size_t len);

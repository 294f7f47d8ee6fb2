// The paths the generated code names the error trait, the request type of
// `provide` and the backtrace type by, and how it captures a backtrace, as
// string literals that the templates splice into their text at compile time:
// the choice costs nothing per derive.
//
// By default they are std's. Built with MISHAPKIT_CORE_ERROR defined (the
// crate's `core-error` feature), the trait and the request are core's, which a
// `#![no_std]` crate can name too and which are std's very items, so a std
// crate that gets them still compiles. Core has no backtrace type, so the
// backtrace goes through the companion, which gives std's when its `std`
// feature is on and otherwise items that fail with a message saying
// backtraces need std, rather than the crate failing to find `std`.
#pragma once

#ifdef MISHAPKIT_CORE_ERROR
#define MISHAPKIT_ERROR_TRAIT "::core::error::Error"
#define MISHAPKIT_ERROR_REQUEST "::core::error::Request"
#define MISHAPKIT_BACKTRACE "mishapkit::__private::Backtrace"
#define MISHAPKIT_CAPTURE_BACKTRACE "<() as mishapkit::__private::BacktraceSupport>::capture()"
#else
#define MISHAPKIT_ERROR_TRAIT "std::error::Error"
#define MISHAPKIT_ERROR_REQUEST "std::error::Request"
#define MISHAPKIT_BACKTRACE "std::backtrace::Backtrace"
#define MISHAPKIT_CAPTURE_BACKTRACE "std::backtrace::Backtrace::capture()"
#endif

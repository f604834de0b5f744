// How code in this program fails. This header holds no code; it is the rule
// every layer follows.
//
// 1. The platform layer (src/platform) returns a value plus the system error:
//    an optional, a bool or a handle, with the errno value through an
//    out-parameter or as the result. It does not throw.
//
// 2. Above it, a function that can fail returns bool, std::optional or a
//    status enum (an enum where callers branch on the kind of failure), with
//    a one-line reason through a std::string* out-parameter where the caller
//    shows or logs it. The failure is logged once, by the code that knows the
//    reason. A function does not log its failure unless its name says so with
//    the prefix "Logging" (LoggingLoadKeyValues); the steps of a run (the launcher,
//    the setup manager, the code exchange, the report upload) log their
//    progress and failures in their fixed texts.
//
// 3. Exceptions only where a step boundary needs one: LauncherException,
//    LauncherSLException and ZipArchiveException, declared with
//    PARLEVOX_DECLARE_EXCEPTION, whose class names and fixed texts the log
//    shows. Where a library throws (std::filesystem, Boost, std::thread, or
//    the events' Boost archive, which must fail the library's way), the
//    exception is caught around the library call, in the same file, and
//    turned into a return value. No exception is thrown as ordinary control
//    flow.
#pragma once

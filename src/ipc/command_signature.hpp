#pragma once

#include <tuple>

// What the generated command signatures use besides the records.
namespace quorvale::ipc {

// The argument struct of a command that takes no JSON arguments: nothing is read from the call body.
struct NoArguments {};

// The result of a command that answers with no value; it is written as null.
struct Unit {
    friend bool operator==(const Unit&, const Unit&) = default;
};

}  // namespace quorvale::ipc

/*
 * Runs the text reader once over the text; a partly filled value is dropped on failure.
 */
#include "json/parse.hpp"

#include "json/text_reader.hpp"

namespace quorvale::json {

Value parse(std::string_view text) {
    TextReader in(text);
    Value value;
    if (!in.any_value(&value) || !in.end_of_text()) {
        return Value(Value::value_t::discarded);
    }
    return value;
}

}  // namespace quorvale::json

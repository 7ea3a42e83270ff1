// How a line the server cannot read as a message is answered: with a parse error under its id
// when a whole `id` member stands before the text stops being JSON, and not at all when the last
// id's text runs into something that no JSON value may be followed by or stops before it, when
// text follows the object, or when the id held ill-formed UTF-8.
#include "cli/mcp/json_rpc.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

namespace zarvo::mcp {
namespace {

TEST(JsonRpc, AnUnreadableLineIsAnsweredOnlyUnderAnIdThatIsAWholeValue) {
  struct Case {
    std::string line;
    std::optional<std::string> id;  // the id of the parse error, as JSON; none for no answer
  } const cases[] = {
      {R"({"jsonrpc":"2.0","id": 1006null70,"method":"ping"})", std::nullopt},
      {R"({"jsonrpc":"2.0","id":0x10,"method":"ping"})", std::nullopt},
      {R"({"jsonrpc":"2.0","id": 10+517,"method":"ping"})", std::nullopt},
      {R"({"jsonrpc":"2.0","id":"a"b,"method":"ping"})", std::nullopt},
      {R"({"jsonrpc":"2.0","id":1.5e3x})", std::nullopt},
      // Cut short right after the id: nothing says the value has ended.
      {R"({"jsonrpc":"2.0","id":12)", std::nullopt},
      // The last id member counts, even when an earlier one was whole.
      {R"({"id":1,"id":2x})", std::nullopt},
      {R"({"id":1,"id":2 , "method":)", "2"},
      {"{\"id\":-3\t\r\n,\"method\":[}", "-3"},
      // A later id member that is not whole leaves no id, not the earlier one.
      {R"({"jsonrpc":"2.0","id":12,"method":"ping","id":06})", std::nullopt},
      {R"({"id":12,"id":06})", std::nullopt},
      {R"({"jsonrpc":"2.0","id":20,"method":"ping","id":[[7})", std::nullopt},
      {R"({"jsonrpc":"2.0","id":12,"method":"ping","id":)", std::nullopt},
      // So does a later id key that the text stops after, before its `:` or at it.
      {R"({"jsonrpc":"2.0","id":12,"id" 5})", std::nullopt},
      {R"({"jsonrpc":"2.0","id":5,"method":"ping","id")", std::nullopt},
      // A key after a member that no `,` follows: the text stops being JSON before it.
      {R"({"jsonrpc":"2.0","id":12,"method":"ping" "id":5})", "12"},
      // Text after the closing brace: the object is not the whole message.
      {R"({"jsonrpc":"2.0","id": 1006}70,"method":"ping"})", std::nullopt},
      {R"({"jsonrpc":"2.0","id":"s" }x)", std::nullopt},
      {R"({"jsonrpc":"1.0","id":20,"method":"ping","params":[1e999]})", "20"},
      {R"({"jsonrpc":"1.0","id":21,"method":"ping","params":["\ud800"]})", "21"},
      {"{\"jsonrpc\":\"1.0\",\"id\":22,\"method\":\"\xff\"}", "22"},
      // The ill-formed byte is read as U+FFFD, which no value may be followed by, whatever the
      // words of the id; one after the id member's `,` leaves the id whole.
      {"{\"jsonrpc\":\"2.0\",\"id\":23\xff,\"method\":\"ping\"}", std::nullopt},
      {"{\"jsonrpc\":\"2.0\",\"id\":7\x96,\"method\":\"ping\"}", std::nullopt},
      {"{\"jsonrpc\":\"2.0\",\"id\":\"a\"\x96,\"method\":\"ping\"}", std::nullopt},
      {"{\"jsonr?pc\":\"2.0\",\"id\":\"awhile parsing object key\"\x96methonmethon\":\"ping&\"}",
       std::nullopt},
      {"{\"jsonrpc\":\"2.0\",\"id\":8,\"method\":\"pi\x96ng\"}", "8"},
      // An id that held an ill-formed sequence is not answered under the U+FFFD put in its place;
      // a U+FFFD that the client wrote is its id.
      {"{\"jsonrpc\":\"2.0\",\"id\":\"a\xff"
       "b\",\"method\":\"ping\"}",
       std::nullopt},
      {"{\"id\":\"a\xEF\xBF\xBD\",\"method\":\"\xff\"}", "\"a\xEF\xBF\xBD\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const IncomingMessage message = read_message(c.line);
    const auto* refused = std::get_if<Refused>(&message);
    if (!c.id) {
      EXPECT_TRUE(std::holds_alternative<Dropped>(message));
      continue;
    }
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->id.dump(), *c.id);
    EXPECT_EQ(refused->error.code, kParseError);
  }
}

}  // namespace
}  // namespace zarvo::mcp

#pragma once

// The question sets and the plan the tests share, compact as a companion's
// copy carries them. The database question and the cache plan are the
// ones whose answers the host was seen to take.

namespace winhook::test {

/// One single-select question of two options.
inline constexpr char kDatabaseQuestion[] =
    R"({"questions":[{"question":"Which database should we use?","header":"Database",)"
    R"("options":[{"label":"SQLite","description":"embedded"},{"label":"Postgres",)"
    R"("description":"server"}],"multiSelect":false}]})";

/// A multi-select question of three options and a single-select one of two.
inline constexpr char kChecksAndShip[] =
    R"({"questions":[{"question":"Which checks?","header":"Checks","multiSelect":true,)"
    R"("options":[{"label":"Lint","description":"style"},)"
    R"({"label":"Types","description":"the type checker"},)"
    R"({"label":"Tests","description":"unit tests"}]},)"
    R"({"question":"Ship when?","header":"Ship","multiSelect":false,)"
    R"("options":[{"label":"Today","description":"now"},)"
    R"({"label":"Monday","description":"next week"}]}]})";

/// A two-step plan.
inline constexpr char kCachePlan[] = R"({"plan":"1. Add a cache.\n2. Test it."})";

}  // namespace winhook::test

// The abstract syntax of TAVIK as data: its fourteen sorts and every constructor with its sort,
// what it holds besides subtrees, and the sorts of its subtree fields. The trees (AbsTAVIK) take
// their kinds from this table and the grammar (Grammar) names in each rule the kind it builds.
// Self-contained: no other module and no library beyond the standard one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// S(sort): the sorts, in declaration order.
#define TAVIK_SORTS(S) \
  S(Ident)             \
  S(Var)               \
  S(Oplus)             \
  S(Otime)             \
  S(Const)             \
  S(Exp)               \
  S(Step)              \
  S(Blk)               \
  S(TAV)               \
  S(Label)             \
  S(Jump)              \
  S(From)              \
  S(Ikblk)             \
  S(Ik)

// C(name, sort, leaf, (field sorts)): every constructor, those of each sort together in sort
// order, each sort's in declaration order. The leaf is what a constructor holds besides its
// subtrees: Ident holds a text, IConst and ELabel an integer.
#define TAVIK_CONSTRUCTORS(C)                          \
  C(Ident, Ident, Text, ())                            \
  C(IVar, Var, None, (Ident))                          \
  C(Plus, Oplus, None, ())                             \
  C(Minus, Oplus, None, ())                            \
  C(Index, Oplus, None, ())                            \
  C(Calc, Otime, None, (Oplus))                        \
  C(Time, Otime, None, ())                             \
  C(Div, Otime, None, ())                              \
  C(Eq, Otime, None, ())                               \
  C(Less, Otime, None, ())                             \
  C(Greater, Otime, None, ())                          \
  C(Less_Eq, Otime, None, ())                          \
  C(Greater_Eq, Otime, None, ())                       \
  C(Not_Eq, Otime, None, ())                           \
  C(IConst, Const, Integer, ())                        \
  C(EConst, Exp, None, (Const))                        \
  C(EVar, Exp, None, (Ident))                          \
  C(EVar_List, Exp, None, (Var, Exp))                  \
  C(EExp, Exp, None, (Exp, Otime, Exp))                \
  C(ETop, Exp, None, (Var))                            \
  C(EEmpty, Exp, None, (Var))                          \
  C(Oplus_Eq, Step, None, (Var, Oplus, Exp))           \
  C(OPlus_Eq_List, Step, None, (Var, Exp, Oplus, Exp)) \
  C(Push, Step, None, (Var, Var))                      \
  C(Pop, Step, None, (Var, Var))                       \
  C(Skip, Step, None, ())                              \
  C(Sstep, Blk, None, (Step))                          \
  C(Sif, Blk, None, (Exp, Blk, Blk, Exp))              \
  C(Sblk, Blk, None, (Blk, Blk))                       \
  C(Sfrom, Blk, None, (Exp, Blk, Blk, Exp))            \
  C(ETAV, TAV, None, (Blk))                            \
  C(ELabel, Label, Integer, ())                        \
  C(Rgoto, Jump, None, (Label))                        \
  C(Rif, Jump, None, (Exp, Label, Label))              \
  C(Rexit, Jump, None, ())                             \
  C(Rfrom, From, None, (Label))                        \
  C(Rfi, From, None, (Exp, Label, Label))              \
  C(Rentry, From, None, ())                            \
  C(Rblk1, Ikblk, None, (Label, From, Jump))           \
  C(Rblk2, Ikblk, None, (Label, From, Step, Jump))     \
  C(Ik1, Ik, None, ())                                 \
  C(Ik2, Ik, None, (Ikblk, Ik))

namespace AbsTAVIK {

// The fourteen syntax types.
enum class Sort : std::uint8_t {
#define TAVIK_SORT_ENUMERATOR(sort) sort,
  TAVIK_SORTS(TAVIK_SORT_ENUMERATOR)
#undef TAVIK_SORT_ENUMERATOR
};

inline constexpr std::array sortNames = {
#define TAVIK_SORT_NAME(sort) std::string_view(#sort),
    TAVIK_SORTS(TAVIK_SORT_NAME)
#undef TAVIK_SORT_NAME
};
inline constexpr std::size_t sortCount = sortNames.size();

// Every constructor of every type, in the order of the table.
enum class Kind : std::uint8_t {
#define TAVIK_KIND_ENUMERATOR(name, sort, leaf, fields) name,
  TAVIK_CONSTRUCTORS(TAVIK_KIND_ENUMERATOR)
#undef TAVIK_KIND_ENUMERATOR
};

// What a constructor holds besides its subtrees.
enum class Leaf : std::uint8_t { None, Text, Integer };

inline constexpr std::size_t maxArity = 4;

struct KindInfo {
  Sort sort;
  std::uint8_t index;  // constructor index within its type
  std::uint8_t arity;  // number of subtree fields
  Leaf leaf;
  const char* name;
  Sort fields[maxArity];  // the sorts of the subtree fields, in order; Ident in unused slots
};

namespace detail {

struct FieldSorts {
  std::uint8_t count;
  std::array<Sort, maxArity> sorts;
};
template <class... Fields>
constexpr FieldSorts fieldSorts(Fields... fields) {
  static_assert(sizeof...(fields) <= maxArity);
  return {sizeof...(fields), {fields...}};
}
constexpr KindInfo kindInfo(const char* name, Sort sort, Leaf leaf, FieldSorts fields) {
  const auto& f = fields.sorts;
  return {sort, 0, fields.count, leaf, name, {f[0], f[1], f[2], f[3]}};
}

}  // namespace detail

// Indexed by Kind; each constructor's index within its type is counted here.
inline constexpr auto kindInfos = [] {
  using enum Sort;  // the field sorts of the table's rows
  std::array rows = {
#define TAVIK_KIND_INFO(name, sort, leaf, fields) \
  detail::kindInfo(#name, Sort::sort, Leaf::leaf, detail::fieldSorts fields),
      TAVIK_CONSTRUCTORS(TAVIK_KIND_INFO)
#undef TAVIK_KIND_INFO
  };
  std::array<std::uint8_t, sortCount> ofSort{};
  for (KindInfo& row : rows) row.index = ofSort[static_cast<std::size_t>(row.sort)]++;
  return rows;
}();
inline constexpr std::size_t kindCount = kindInfos.size();

constexpr const KindInfo& info(Kind kind) { return kindInfos[static_cast<std::size_t>(kind)]; }

}  // namespace AbsTAVIK

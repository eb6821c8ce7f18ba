// Text folded the way the core folds search terms: case, the marks of Latin letters, Cyrillic letters,
// typographic quotes and dashes and invisible characters, with white space runs as one space. Each unit of
// the folded text remembers where its character starts in the given text, so that a match found in the
// folded text can be marked in the original.

export interface FoldedText {
  text: string;
  // For each unit of `text`, the UTF-16 index in the given text of the character it came from.
  source: number[];
}

const foldTable: [string, string][] = [
  ["àáâãäåāăąÀÁÂÃÄÅĀĂĄ", "a"],
  ["æÆ", "ae"],
  ["çćčĉċÇĆČĈĊ", "c"],
  ["ďĎ", "d"],
  ["đĐ", "dj"],
  ["èéêëēėęěÈÉÊËĒĖĘĚ", "e"],
  ["ğĞ", "g"],
  ["ìíîïīįıÌÍÎÏĪĮİ", "i"],
  ["łľĺŁĽĹ", "l"],
  ["ñńňÑŃŇ", "n"],
  ["òóôõöøōőÒÓÔÕÖØŌŐ", "o"],
  ["œŒ", "oe"],
  ["řŕŘŔ", "r"],
  ["ß", "ss"],
  ["śšşșŚŠŞȘ", "s"],
  ["ťţțŤŢȚ", "t"],
  ["ùúûüūůűųÙÚÛÜŪŮŰŲ", "u"],
  ["ýÿÝŸ", "y"],
  ["źżžŹŻŽ", "z"],
  ["аА", "a"],
  ["бБ", "b"],
  ["вВ", "v"],
  ["гГґҐѓЃ", "g"],
  ["дД", "d"],
  ["ђЂ", "dj"],
  ["еЕёЁєЄэЭ", "e"],
  ["жЖзЗ", "z"],
  ["иИіІїЇ", "i"],
  ["јЈйЙ", "j"],
  ["кКќЌ", "k"],
  ["лЛ", "l"],
  ["љЉ", "lj"],
  ["мМ", "m"],
  ["нН", "n"],
  ["њЊ", "nj"],
  ["оО", "o"],
  ["пП", "p"],
  ["рР", "r"],
  ["сСшШщЩ", "s"],
  ["тТ", "t"],
  ["ћЋцЦчЧ", "c"],
  ["уУ", "u"],
  ["фФ", "f"],
  ["хХ", "h"],
  ["џЏѕЅ", "dz"],
  ["ыЫ", "y"],
  ["юЮ", "ju"],
  ["яЯ", "ja"],
  ["ъЪьЬ", ""],
  ["\u2018\u2019\u201A\u2032", "'"],
  ["\u201C\u201D\u201E\u00AB\u00BB", '"'],
  ["\u2013\u2014\u2212", "-"],
  ["\u200B\u200C\u200D\uFEFF\u00AD", ""],
];

const folds = new Map<string, string>(foldTable.flatMap(([letters, into]) => [...letters].map((letter) => [letter, into])));
const whiteSpace = /^\p{White_Space}$/u;

export function foldForSearch(text: string): FoldedText {
  const parts: string[] = [];
  const source: number[] = [];
  // Whether the last unit put out is a space; nothing put out yet counts as one, so leading white space goes.
  let afterSpace = true;
  const put = (units: string, from: number) => {
    if (units.length === 0) return;
    parts.push(units);
    for (let unit = 0; unit < units.length; unit++) source.push(from);
    afterSpace = units === " ";
  };
  let index = 0;
  for (const character of text) {
    const from = index;
    index += character.length;
    const code = character.codePointAt(0)!;
    if (code < 0x80) {
      if (code === 0x20 || (code >= 0x09 && code <= 0x0d)) {
        if (!afterSpace) put(" ", from);
      } else {
        put(code >= 0x41 && code <= 0x5a ? String.fromCharCode(code + 32) : character, from);
      }
      continue;
    }
    if (whiteSpace.test(character)) {
      if (!afterSpace) put(" ", from);
      continue;
    }
    const mapped = folds.get(character);
    if (mapped !== undefined) put(mapped, from);
    else if (code < 0x300 || code > 0x36f) put(character.toLowerCase(), from);
  }
  let folded = parts.join("");
  if (folded.endsWith(" ")) {
    folded = folded.slice(0, -1);
    source.pop();
  }
  return { text: folded, source };
}

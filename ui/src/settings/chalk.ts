// The letters of the chalk drawing behind the settings window, each one stroke path in a 60 × 90 box:
// "LISTEN" above "NOTE".
const letters: Record<string, string> = {
  L: "M3 2 C2 30 4 60 3 89 C22 88 40 89 58 87",
  I: "M16 3 C26 1 36 2 45 3 M30 2 C31 32 29 62 31 89 M15 89 C25 88 36 90 46 88",
  S: "M55 12 C44 -2 6 -1 6 22 C6 44 55 38 55 64 C55 92 12 95 2 76",
  T: "M1 5 C20 2 42 3 60 2 M31 3 C30 33 32 63 30 90",
  E: "M57 3 C38 2 20 4 3 3 C4 32 2 62 4 89 C22 88 40 90 58 87 M4 45 C18 44 32 46 46 44",
  N: "M3 90 C2 60 4 30 4 1 C20 31 38 60 56 89 C57 59 56 30 58 0",
  O: "M31 1 C-9 0 -8 91 30 90 C69 90 68 -1 31 1",
};

export interface ChalkLetter {
  d: string;
  x: number;
  y: number;
}

function row(word: string, y: number, centre: number): ChalkLetter[] {
  const advance = 80;
  const start = centre - (word.length * advance - 20) / 2;
  return [...word].map((letter, index) => ({ d: letters[letter]!, x: start + index * advance, y }));
}

export const chalkLetters: ChalkLetter[] = [...row("LISTEN", 36, 280), ...row("NOTE", 170, 280)];

// Help texts are paragraphs separated by blank lines; a paragraph whose first line is a name in double
// asterisks explains one option.
export type HelpParagraph = { kind: "plain"; text: string } | { kind: "option"; name: string; body: string };

const optionHead = /^\*\*(.+?)\*\* *\r?\n/;

export function helpParagraphs(text: string): HelpParagraph[] {
  return text
    .split(/\r?\n\s*\r?\n/)
    .map((paragraph) => paragraph.trim())
    .filter((paragraph) => paragraph !== "")
    .map((paragraph) => {
      const head = optionHead.exec(paragraph);
      return head
        ? { kind: "option", name: head[1]!, body: paragraph.slice(head[0].length).trim() }
        : { kind: "plain", text: paragraph };
    });
}

// A row's help is named after the control it labels, else after its label.
export function helpId(label: string, target?: string): string {
  return target ?? label.toLowerCase().replace(/[^a-z0-9]+/g, "-");
}

// The pieces the panes write their help texts from.
export function option(name: string, body: string): string {
  return `**${name}**\n${body}`;
}

export function helpText(...paragraphs: string[]): string {
  return paragraphs.join("\n\n");
}

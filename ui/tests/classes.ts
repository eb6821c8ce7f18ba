// An element's class names as its component gives them, without the style scope's class the compiler adds.
export function ownClassName(element: Element): string {
  return [...element.classList].filter((name) => !name.startsWith("svelte-")).join(" ");
}

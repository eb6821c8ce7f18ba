export interface MenuItem {
  id: string;
  label: string;
  // "CmdOrCtrl+E", shown as a hint.
  accelerator?: string;
  disabled?: boolean;
  danger?: boolean;
  separatorBefore?: boolean;
  action: () => void;
}

export interface MenuRequest {
  items: MenuItem[];
  x: number;
  y: number;
  above?: boolean | undefined;
  anchor: Element | null;
}

export interface MenuOptions {
  anchor?: Element | null;
  x?: number;
  y?: number;
  above?: boolean;
  inWindow?: boolean;
}

type Presenter = (request: MenuRequest) => void;
let presenter: Presenter | null = null;

// One presenter per page; a later registration replaces the earlier.
export function setMenuPresenter(next: Presenter | null): void {
  presenter = next;
}

// Menus are always drawn inside the window, by the page's presenter; without one nothing opens.
export function showMenu(items: MenuItem[], options: MenuOptions = {}): void {
  const anchor = options.anchor ?? null;
  const box = anchor?.getBoundingClientRect();
  const x = options.x ?? box?.left ?? 0;
  const y = options.y ?? (box ? box.bottom + 4 : 0);
  presenter?.({ items, x, y, above: options.above, anchor });
}

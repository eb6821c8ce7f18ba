import type { SearchHit, SearchResults } from "@generated/types";
import { Latest, type Lifetime } from "../../api/latest";
import type { MainCommands } from "../deps";
import type { Library } from "../library.svelte";
import type { Notices } from "../notices.svelte";
import type { Kind } from "../prefs.svelte";
import type { Recordings } from "../recordings/recordings.svelte";
import type { Viewer } from "../viewer/viewer.svelte";

export type SearchStatus = "idle" | "searching" | "ready" | "error";

export interface SearchDeps {
  notices: Pick<Notices, "fail">;
  library: Pick<Library, "activeProject">;
  recordings: Pick<Recordings, "selected" | "openHit">;
  viewer: Pick<Viewer, "setMatches">;
  lifetime: Lifetime;
}

const searchPauseMs = 150;
const searchLimit = 100;

// The search over the library: the query as typed, its filters, and the hits of the latest search.
export class Search {
  query = $state("");
  searchStatus = $state<SearchStatus>("idle");
  results = $state.raw<SearchResults | null>(null);
  searchKinds = $state.raw<Kind[]>([]);
  searchProject = $state<string | null>(null);
  searchArchivedOnly = $state(false);

  readonly searchActive = $derived(this.query.trim() !== "");
  readonly matchTerms = $derived(this.searchActive && this.results ? this.results.terms : []);

  private readonly searches: Latest;
  private searchTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly api: Pick<MainCommands, "search">,
    private readonly deps: SearchDeps,
  ) {
    this.searches = new Latest(deps.lifetime);
  }

  dispose(): void {
    this.cancelSearchTimer();
  }

  setQuery(text: string): void {
    this.query = text;
    this.cancelSearchTimer();
    if (text.trim() === "") {
      this.searches.drop();
      this.results = null;
      this.searchStatus = "idle";
      return;
    }
    this.searchStatus = "searching";
    this.searchTimer = setTimeout(() => void this.runSearch(), searchPauseMs);
  }

  async runSearch(): Promise<void> {
    this.cancelSearchTimer();
    if (this.query.trim() === "") return;
    const t = this.searches.begin();
    this.searchStatus = "searching";
    try {
      const results = await this.api.search({
        query: this.query,
        kinds: this.searchKinds,
        project: this.searchProject,
        archivedOnly: this.searchArchivedOnly,
        limit: searchLimit,
      });
      if (t.stale) return;
      this.results = results;
      this.searchStatus = "ready";
    } catch (failure) {
      if (t.stale) return;
      this.searchStatus = "error";
      this.deps.notices.fail(failure);
    }
  }

  // The library changed under an active search: its hits are asked for again.
  refresh(): void {
    if (this.searchActive) void this.runSearch();
  }

  clearSearch(): void {
    this.setQuery("");
    this.deps.viewer.setMatches(0);
  }

  toggleSearchKind(kind: Kind): void {
    this.searchKinds = this.searchKinds.includes(kind)
      ? this.searchKinds.filter((item) => item !== kind)
      : [...this.searchKinds, kind];
    void this.runSearch();
  }

  toggleSearchProject(): void {
    this.searchProject = this.searchProject === null ? this.deps.library.activeProject : null;
    void this.runSearch();
  }

  toggleSearchArchived(): void {
    this.searchArchivedOnly = !this.searchArchivedOnly;
    void this.runSearch();
  }

  isOpenResult(hit: Pick<SearchHit, "project" | "folder">): boolean {
    return hit.project === this.deps.library.activeProject && hit.folder === this.deps.recordings.selected;
  }

  openResult(hit: SearchHit): Promise<void> {
    return this.deps.recordings.openHit(hit);
  }

  private cancelSearchTimer(): void {
    if (this.searchTimer !== null) clearTimeout(this.searchTimer);
    this.searchTimer = null;
  }
}

// The opener of the right panel's "review" tab, which the assembly registers. Apart from the change
// sets, so registering it brings none of the review code into the page's start-up.
let opener: (() => void) | null = null;

export function setReviewOpener(open: (() => void) | null): void {
  opener = open;
}

export function openReviewTab(): void {
  opener?.();
}

// How a change card opens the review tab: the assembly registers the opener of the right panel's
// "review" tab; a card focuses its change set and calls it.
import type { HostClientPort } from '../../state/hostPort';
import { changeSetStore } from './changeSets';
import { openReviewTab } from './reviewOpener';

export function openReviewOn(client: HostClientPort, changeSetId: string | null): void {
  changeSetStore(client).focus(changeSetId);
  openReviewTab();
}

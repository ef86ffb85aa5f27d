// The main handler groups in lookup order; the first group that knows a command answers it.
import type { HandlerGroup } from './handlers';
import { agentsGroup } from './agents';
import { catalogueGroup } from './catalogue';
import { hostGroup } from './hostGroup';
import { cardsGroup, knowledgeGroup } from './knowledge';
import { runControlGroup } from './runControl';
import { sessionManagementGroup } from './sessionManagement';
import { sessionReadingGroup } from './sessionReading';
import { settingsGroup } from './settings';
import { sideChatGroup } from './sideChats';
import { turnChangesGroup } from './turnChanges';
import { workspaceGroup } from './workspace';

export const HANDLER_GROUPS: HandlerGroup[] = [
  hostGroup,
  sessionReadingGroup,
  runControlGroup,
  sessionManagementGroup,
  sideChatGroup,
  workspaceGroup,
  turnChangesGroup,
  catalogueGroup,
  settingsGroup,
  agentsGroup,
  knowledgeGroup,
  cardsGroup,
];

// The main handler groups in lookup order; the first group that knows a command answers it.
import type { HandlerGroup } from './handlers';
import { catalogueGroup } from './catalogue';
import { hostGroup } from './hostGroup';
import { runControlGroup } from './runControl';
import { sessionManagementGroup } from './sessionManagement';
import { sessionReadingGroup } from './sessionReading';

export const HANDLER_GROUPS: HandlerGroup[] = [hostGroup, sessionReadingGroup, runControlGroup, sessionManagementGroup, catalogueGroup];
